// Placeholder until the first real source of this library lands.
namespace norvane { int core_placeholder = 0; }
