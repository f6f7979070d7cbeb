/* Heat along a rod of 2000 cells kept in global real arrays, 1500 explicit steps with
   fixed ends; the total heat and the temperature at the middle. Operators other
   than * and / share one precedence: sums in conditions are bracketed. */
real u[2000], w[2000];
long n, step;
void Heat() {
  long i;
  i = 1;
  while (i < (n - 1)) {
    w[i] = u[i] + 0.25 * (u[i - 1] - 2.0 * u[i] + u[i + 1]);
    i = i + 1;
  }
  i = 1;
  while (i < (n - 1)) { u[i] = w[i]; i = i + 1; }
}
void Main() {
  long i;
  real total;
  n = 2000;
  while (i < n) { u[i] = (i - i / 97 * 97) / 97.0; i = i + 1; }
  u[0] = 1.0;
  u[n - 1] = 0.0;
  while (step < 1500) { Heat(); step = step + 1; }
  i = 0;
  while (i < n) { total = total + u[i]; i = i + 1; }
  Print(total);
  Print(u[1000]);
}
Main();
