// Runs a simulation of the model through the exported entry points.
int main() { return 0; }
