/* Points of a 250 x 250 grid inside the Mandelbrot set (at most 200 steps). */
/* "&&" and "||" bind more tightly than the comparisons: conditions are bracketed. */
long Mandel(long size, long steps) {
  long px, py, it, inside;
  real cr, ci, zr, zi, t;
  while (py < size) {
    ci = py * 2.0 / size - 1.0;
    px = 0;
    while (px < size) {
      cr = px * 3.0 / size - 2.0;
      zr = 0.0; zi = 0.0; it = 0;
      while ((it < steps) && (zr * zr + zi * zi <= 4.0)) {
        t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
        it = it + 1;
      }
      if (it == steps) { inside = inside + 1; }
      px = px + 1;
    }
    py = py + 1;
  }
  return (inside);
}
Print(Mandel(250, 200));
