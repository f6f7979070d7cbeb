/* The product of two 90 x 90 real matrices, four times; the sum of its elements. */
real MatMul(long n) {
  real a[8100];
  real b[8100];
  real c[8100];
  long i, j, k;
  real s, total;
  while (i < n) {
    j = 0;
    while (j < n) { a[i * n + j] = (i + 2 * j) / 7.0; b[i * n + j] = (i - j) / 5.0; j = j + 1; }
    i = i + 1;
  }
  i = 0;
  while (i < n) {
    j = 0;
    while (j < n) {
      s = 0.0; k = 0;
      while (k < n) { s = s + a[i * n + k] * b[k * n + j]; k = k + 1; }
      c[i * n + j] = s;
      j = j + 1;
    }
    i = i + 1;
  }
  i = 0;
  while (i < n * n) { total = total + c[i]; i = i + 1; }
  return (total);
}
void Main() {
  long r;
  real t;
  while (r < 4) { t = MatMul(90); r = r + 1; }
  Print(t);
}
Main();
