-- Calls of a recursive script function: fib(n) makes about 1.6 ^ n calls.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local start = os.clock()
local answer = fib(SIZE)
print(answer, os.clock() - start)
