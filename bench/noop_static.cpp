// Does nothing and ends with status 0. Linked statically, its start is the
// cheapest process start this machine offers: the yardstick for the cost of
// one rename, which is one start of the command interpreter.
int main() { return 0; }
