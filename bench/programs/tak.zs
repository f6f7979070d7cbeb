/* The Takeuchi function: a recursive function of three arguments. */
long Tak(long x, long y, long z) {
  if (y < x) { return (Tak(Tak(x - 1, y, z), Tak(y - 1, z, x), Tak(z - 1, x, y))); }
  return (z);
}
Print(Tak(22, 14, 6));
