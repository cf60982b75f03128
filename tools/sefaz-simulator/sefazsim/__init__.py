"""Local simulator of the tax authority's NF-e web services, for tests and demonstrations."""
