-- Total steps of the Collatz sequences of 1 to 100000 (each cut at 1000 steps).
local function steps(limit)
  local total = 0
  for start = 1, limit do
    local n, s = start, 0
    while n ~= 1 and s < 1000 do
      local half = n // 2
      if half + half == n then n = half else n = 3 * n + 1 end
      s = s + 1
    end
    total = total + s
  end
  return total
end
print(steps(100000))
