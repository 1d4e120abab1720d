// Keeps the support archive non-empty while it has no sources of its own.
