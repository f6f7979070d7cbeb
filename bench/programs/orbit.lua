-- A body pulled toward the origin by a spring, stepped two million times with a step
-- that changes with the step count (integer and float mixed); the final energy.
local function orbit(steps)
  local x, y, vx, vy, dt = 1.0, 0.0, 0.0, 1.0, 0.0
  local k = 0
  while k ~= steps do
    dt = 0.001 + (k - k // 1000 * 1000) / 1000000.0
    vx = vx - x * dt
    vy = vy - y * dt
    x = x + vx * dt
    y = y + vy * dt
    k = k + 1
  end
  return x * x + y * y + vx * vx + vy * vy
end
print(string.format("%f", orbit(2000000)))
