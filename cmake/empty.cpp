// Keeps the portable library non-empty while it has no other source.
