#pragma once
// The curve objects join the program: the factory learns the Bezier curve, the line
// and the point; the object base gets its coordinate conversions and the model its
// line makers (through the curve services table); the Bezier module makes its
// scratch curve. Quit undoes all of it, so a test or a second start begins clean.

void StartCurveObjects();
void QuitCurveObjects();
