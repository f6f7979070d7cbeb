-- Primes below 100000 by the sieve of Eratosthenes, twenty times.
local function sieve(n)
  local f = {}
  for i = 2, n - 1 do f[i] = true end
  local count = 0
  for i = 2, n - 1 do
    if f[i] then
      count = count + 1
      for j = i + i, n - 1, i do f[j] = false end
    end
  end
  return count
end
local r
for _ = 1, 20 do r = sieve(100000) end
print(r)
