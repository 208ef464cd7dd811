global using Shop.Models;
global using Ledger = Shop.Services.OrderStore;
