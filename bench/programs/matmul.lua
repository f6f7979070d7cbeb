-- The product of two 90 x 90 real matrices, four times; the sum of its elements.
local function matmul(n)
  local a, b, c = {}, {}, {}
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i * n + j] = (i + 2 * j) / 7.0
      b[i * n + j] = (i - j) / 5.0
    end
  end
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      local s = 0.0
      for k = 0, n - 1 do s = s + a[i * n + k] * b[k * n + j] end
      c[i * n + j] = s
    end
  end
  local total = 0.0
  for i = 0, n * n - 1 do total = total + c[i] end
  return total
end
local t
for _ = 1, 4 do t = matmul(90) end
print(string.format("%f", t))
