-- Points of a 250 x 250 grid inside the Mandelbrot set (at most 200 steps).
local function mandel(size, steps)
  local inside = 0
  for py = 0, size - 1 do
    local ci = py * 2.0 / size - 1.0
    for px = 0, size - 1 do
      local cr = px * 3.0 / size - 2.0
      local zr, zi, it = 0.0, 0.0, 0
      while it < steps and zr * zr + zi * zi <= 4.0 do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        it = it + 1
      end
      if it == steps then inside = inside + 1 end
    end
  end
  return inside
end
print(mandel(250, 200))
