// Process entry of the simulated board (placeholder).
