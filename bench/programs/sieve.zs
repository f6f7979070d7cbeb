/* Primes below 100000 by the sieve of Eratosthenes, twenty times. */
long Sieve(long n) {
  long f[100000];
  long i, j, count;
  i = 2;
  while (i < n) { f[i] = 1; i = i + 1; }
  i = 2;
  while (i < n) {
    if (f[i]) {
      count = count + 1;
      j = i + i;
      while (j < n) { f[j] = 0; j = j + i; }
    }
    i = i + 1;
  }
  return (count);
}
void Main() {
  long k, r;
  while (k < 20) { r = Sieve(100000); k = k + 1; }
  Print(r);
}
Main();
