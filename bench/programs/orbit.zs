/* A body pulled toward the origin by a spring, stepped two million times with a step
   that changes with the step count (long and real mixed); the final energy. */
real Orbit(long steps) {
  real x, y, vx, vy, dt;
  long k;
  x = 1.0;
  vy = 1.0;
  while (k != steps) {
    dt = 0.001 + (k - k / 1000 * 1000) / 1000000.0;
    vx = vx - x * dt;
    vy = vy - y * dt;
    x = x + vx * dt;
    y = y + vy * dt;
    k = k + 1;
  }
  return (x * x + y * y + vx * vx + vy * vy);
}
Print(Orbit(2000000));
