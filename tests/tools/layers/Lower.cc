// The lower of the two fixture libraries of the layer check. Built once as it should
// be and once with a call planted into the higher library.
int LowerAnswer() { return 41; }

#ifdef PLANT_UPWARD_CALL
int HigherAnswer();
int PlantedUpwardCall() { return HigherAnswer(); }
#endif
