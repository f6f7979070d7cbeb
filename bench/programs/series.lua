-- Mixed integer and real work: pi by the Leibniz series and a harmonic sum whose
-- terms count an integer, and the digit sums of the first 300000 numbers in a table.
local pi, sign, h = 0.0, 1.0, 0.0
for k = 0, 2000000 - 1 do
  pi = pi + sign / (2 * k + 1)
  sign = -sign
  h = h + 1 / (k + 1.0)
end
print(string.format("%f", pi * 4))
print(string.format("%f", h))
local sum = 0
local digits = {}
for n = 1, 300000 do
  local k, d = n, 0
  while k > 0 do digits[d] = k % 10; k = k // 10; d = d + 1 end
  while d > 0 do d = d - 1; sum = sum + digits[d] end
end
print(sum)
