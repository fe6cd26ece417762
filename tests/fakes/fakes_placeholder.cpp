// Placeholder until the first real source of this library lands.
namespace norvane { int fakes_placeholder = 0; }
