-- A byte array filled with the decimal digits of a running number, then the count of
-- places whose digit is 3 or 7, or is even and not 0; three hundred rounds.
local function bytes(rounds)
  local d = {}
  local i, r, n, count = 0, 0, 0, 0
  while r < rounds do
    i = 0
    n = r * 7919 + 1
    while i < 4096 do
      d[i] = n - n // 10 * 10
      n = n // 10
      if n == 0 then n = r * 104729 + i + 1 end
      i = i + 1
    end
    i = 0
    while 4096 > i do
      if d[i] == 3 or 7 == d[i] or (d[i] - d[i] // 2 * 2 == 0 and d[i] ~= 0) then count = count + 1 end
      i = i + 1
    end
    r = r + 1
  end
  return count
end
print(bytes(300))
