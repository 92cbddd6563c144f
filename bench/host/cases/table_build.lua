-- A table filled under the integer keys 0 .. n - 1; the answer reads two elements back.
local function run(n)
  local t = {}
  local i = 0
  while i < n do
    t[i] = i * 2
    i = i + 1
  end
  return t[n - 1] + t[n // 2]
end

local start = os.clock()
local answer = run(SIZE)
print(answer, os.clock() - start)
