// The record save route and its savers.
namespace qmk {}
