-- Shell sort (gaps of Knuth's 3h+1) of 30000 pseudo-random integers kept in a global
-- array, eight rounds each with fresh numbers; a checksum of the sorted order.
a = {}
seed, count, check = 0, 0, 0
function fill()
  local i = 0
  while i < count do
    seed = seed * 1103 + 12345
    seed = seed - seed // 1000003 * 1000003
    a[i] = seed
    i = i + 1
  end
end
function sort()
  local gap = 1
  while gap < count // 3 do gap = gap * 3 + 1 end
  while gap > 0 do
    local i = gap
    while i < count do
      local v = a[i]
      local j = i
      while j >= gap and a[j - gap] > v do a[j] = a[j - gap]; j = j - gap end
      a[j] = v
      i = i + 1
    end
    gap = gap // 3
  end
end
function main()
  count = 30000
  seed = 7
  for r = 0, 7 do
    fill()
    sort()
    for i = 0, count - 1 do
      if i > 0 and a[i] < a[i - 1] then check = check + 1 end
      check = check * 31 + a[i]
      check = check - check // 1000003 * 1000003
    end
  end
  print(check)
end
main()
