/* Subsets of 22 weights, kept in a global array, whose sum is a target: found by
   recursion that marks its choices in a global char array; the count of hits, a
   weighted count of two marks over the hits, and the calls made. */
long wt[22];
char used[22];
long n, target, hits, marks, calls;
void Pick(long k, long sum) {
  calls = calls + 1;
  if (sum == target) {
    hits = hits + 1;
    marks = marks + used[3] + used[7] * 2;
  }
  if ((k != n) && (sum <= target)) {
    used[k] = 1;
    Pick(k + 1, sum + wt[k]);
    used[k] = 0;
    Pick(k + 1, sum);
  }
}
void Main() {
  long i;
  n = 22;
  while (i < n) { wt[i] = 3 + (i * 37 - i * 37 / 23 * 23); i = i + 1; }
  target = 150;
  Pick(0, 0);
  Print(hits);
  Print(marks);
  Print(calls);
}
Main();
