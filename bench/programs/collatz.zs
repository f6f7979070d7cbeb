/* Total steps of the Collatz sequences of 1 to 100000 (each cut at 1000 steps; every value
   stays below 2^31, the width of a long). */
/* "&&" and "||" bind more tightly than the comparisons: conditions are bracketed. */
long Steps(long limit) {
  long start, n, steps, total, half;
  start = 1;
  while (start <= limit) {
    n = start; steps = 0;
    while ((n != 1) && (steps < 1000)) {
      half = n / 2;
      if (half + half == n) { n = half; } else { n = 3 * n + 1; }
      steps = steps + 1;
    }
    total = total + steps;
    start = start + 1;
  }
  return (total);
}
Print(Steps(100000));
