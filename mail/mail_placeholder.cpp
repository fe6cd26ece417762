// Placeholder until the first real source of this library lands.
namespace norvane { int mail_placeholder = 0; }
