/* Shell sort (gaps of Knuth's 3h+1) of 30000 pseudo-random longs kept in a global
   array, eight rounds each with fresh numbers; a checksum of the sorted order. Operators other than * and / share one
   precedence and "&&" evaluates both sides: conditions are bracketed and nested. */
long a[30000];
long seed, count, check;
void Fill() {
  long i;
  i = 0;
  while (i < count) {
    seed = seed * 1103 + 12345;
    seed = seed - seed / 1000003 * 1000003;
    a[i] = seed;
    i = i + 1;
  }
}
void Sort() {
  long gap, i, j, v, moving;
  gap = 1;
  while (gap < count / 3) { gap = gap * 3 + 1; }
  while (gap > 0) {
    i = gap;
    while (i < count) {
      v = a[i];
      j = i;
      moving = 1;
      while (moving) {
        moving = 0;
        if (j >= gap) {
          if (a[j - gap] > v) { a[j] = a[j - gap]; j = j - gap; moving = 1; }
        }
      }
      a[j] = v;
      i = i + 1;
    }
    gap = gap / 3;
  }
}
void Main() {
  long r, i;
  count = 30000;
  seed = 7;
  while (r < 8) {
    Fill();
    Sort();
    i = 0;
    while (i < count) {
      if (i > 0) { if (a[i] < a[i - 1]) { check = check + 1; } }
      check = check * 31 + a[i];
      check = check - check / 1000003 * 1000003;
      i = i + 1;
    }
    r = r + 1;
  }
  Print(check);
}
Main();
