"""Pipsling's art: its sprites (buttons, the prize wheel and the rest) and its sounds."""
