// The entry point; the start-up steps follow.
int main() { return 0; }
