// Filled in by the work that lands this piece.
