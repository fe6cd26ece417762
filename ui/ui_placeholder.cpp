// Placeholder until the first real source of this library lands.
namespace norvane { int ui_placeholder = 0; }
