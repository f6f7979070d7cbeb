/* A char array filled with the decimal digits of a running number, then the count of
   places whose digit is 3 or 7, or is even and not 0; three hundred rounds. */
/* "&&" and "||" bind more tightly than the comparisons: conditions are bracketed. */
long Bytes(long rounds) {
  char d[4096];
  long i, r, n, count;
  while (r < rounds) {
    i = 0;
    n = r * 7919 + 1;
    while (i < 4096) {
      d[i] = n - n / 10 * 10;
      n = n / 10;
      if (n == 0) { n = r * 104729 + i + 1; }
      i = i + 1;
    }
    i = 0;
    while (4096 > i) {
      if ((d[i] == 3) || (7 == d[i]) || ((d[i] - d[i] / 2 * 2 == 0) && (d[i] != 0))) { count = count + 1; }
      i = i + 1;
    }
    r = r + 1;
  }
  return (count);
}
Print(Bytes(300));
