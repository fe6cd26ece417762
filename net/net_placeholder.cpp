// Placeholder until the first real source of this library lands.
namespace norvane { int net_placeholder = 0; }
