#pragma once
// The script words of the line and point objects: "MakeLine", "MakeConstrLine",
// "DrawDLineObj", "MakePoint", "DrawPointObj", and the polyline tool's words
// (PolylineTool.h), bound by name for the tools' registrar; InstallCurveWords must
// run before the interpreter starts.

void InstallCurveWords();
void RemoveCurveWords();
