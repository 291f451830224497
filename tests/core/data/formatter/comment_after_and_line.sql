select a from t where x = 1 and -- c
y = 2;