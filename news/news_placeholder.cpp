// Placeholder until the first real source of this library lands.
namespace norvane { int news_placeholder = 0; }
