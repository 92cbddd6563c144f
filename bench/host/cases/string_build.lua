-- A string built by appending one short piece at a time.
local function run(n)
  local s = ""
  local i = 0
  while i < n do
    s = s .. tostring(i % 10)
    i = i + 1
  end
  return #s
end

local start = os.clock()
local answer = run(SIZE)
print(answer, os.clock() - start)
