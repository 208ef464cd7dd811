"""A small shop: orders placed through a service, shown by views."""

from . import views

__all__ = ["views"]
