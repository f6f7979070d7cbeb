-- Subsets of 22 weights, kept in a global array, whose sum is a target: found by
-- recursion that marks its choices in a global array; the count of hits, a weighted
-- count of two marks over the hits, and the calls made.
wt, used = {}, {}
n, target, hits, marks, calls = 0, 0, 0, 0, 0
function pick(k, sum)
  calls = calls + 1
  if sum == target then
    hits = hits + 1
    marks = marks + used[3] + used[7] * 2
  end
  if k == n or sum > target then return end
  used[k] = 1
  pick(k + 1, sum + wt[k])
  used[k] = 0
  pick(k + 1, sum)
end
function main()
  n = 22
  for i = 0, n - 1 do wt[i] = 3 + (i * 37 - i * 37 // 23 * 23); used[i] = 0 end
  target = 150
  pick(0, 0)
  print(hits)
  print(marks)
  print(calls)
end
main()
