-- A counted loop adding integers: run(n) = 0 + 1 + ... + (n - 1).
local function run(n)
  local i = 0
  local s = 0
  while i < n do
    s = s + i
    i = i + 1
  end
  return s
end

local start = os.clock()
local answer = run(SIZE)
print(answer, os.clock() - start)
