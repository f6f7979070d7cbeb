-- Heat along a rod of 2000 cells kept in global arrays, 1500 explicit steps with
-- fixed ends; the total heat and the temperature at the middle.
u, w = {}, {}
n, step = 0, 0
function heat()
  local i = 1
  while i < n - 1 do
    w[i] = u[i] + 0.25 * (u[i - 1] - 2.0 * u[i] + u[i + 1])
    i = i + 1
  end
  i = 1
  while i < n - 1 do u[i] = w[i]; i = i + 1 end
end
function main()
  n = 2000
  for i = 0, n - 1 do u[i] = (i - i // 97 * 97) / 97.0; w[i] = 0.0 end
  u[0] = 1.0
  u[n - 1] = 0.0
  while step < 1500 do heat(); step = step + 1 end
  local total = 0.0
  for i = 0, n - 1 do total = total + u[i] end
  print(string.format("%f", total))
  print(string.format("%f", u[1000]))
end
main()
