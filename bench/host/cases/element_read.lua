-- Reads of elements of a big table that is itself an element of another table: every step reads
-- w[0] twice (its size and one entry), which must cost nothing in the size of w[0]. Lua's length
-- operator counts the keys from 1, so key 0 is added to it.
local function fill(n)
  local t = {}
  local i = 0
  while i < n do
    t[i] = i
    i = i + 1
  end
  return {[0] = t}
end

local function run(w, reads)
  local n = #w[0] + 1
  local i = 0
  local s = 0
  while i < reads do
    s = s + (#w[0] + 1) + w[0][i % n]
    i = i + 1
  end
  return s
end

local w = fill(ELEMENT)
local start = os.clock()
local answer = run(w, SIZE)
print(answer, os.clock() - start)
