#pragma once
// The lathe builders and their script words "MakeLathe", "CreateSphere" and
// "CreateCone". Points are world coordinates of the object root; each word is one
// undo step, whatever number of lathes it makes.

#include <cstdint>
#include <vector>

class CCurve;
class CLathe;

// Reverses a closed curve so that it runs the way the turn about p -> q expects.
void OrientProfileToAxis(CCurve* curve, const double* p, const double* q);
// One lathe of the profile (taken in as its owned child) about start -> end by the
// angle in radians, recorded as one undo step; null when it cannot be made (the
// profile is then under the object root).
CLathe* BuildLathe(CCurve* profile, const double* start, const double* end, double angle);
// The same with the closed curves inside a closed profile, which become its holes:
// further parts of the lathe, turned with it.
CLathe* BuildLathe(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                   double angle);
// The words' work, for the program's tools as well as scripts.
void MakeLathe(const double* start, const double* end, double degrees);
void CreateSphere(const double* centre, double radius);
void CreateCone(const double* apex, double radius, double height);

void InstallLatheWords();
void RemoveLatheWords();
