/* Mixed long and real work: pi by the Leibniz series and a harmonic sum whose
   terms count a long, and the digit sums of the first 300000 numbers in a char array. */
void Main() {
  long k, n, d, sum;
  real pi, sign, h;
  char digits[8];
  sign = 1.0;
  while (k < 2000000) { pi = pi + sign / (2 * k + 1); sign = 0 - sign; h = h + 1 / (k + 1.0); k = k + 1; }
  Print(pi * 4);
  Print(h);
  n = 1;
  while (n <= 300000) {
    k = n; d = 0;
    while (k > 0) { digits[d] = k - k / 10 * 10; k = k / 10; d = d + 1; }
    while (d > 0) { d = d - 1; sum = sum + digits[d]; }
    n = n + 1;
  }
  Print(sum);
}
Main();
