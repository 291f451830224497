select a from t where a = 1 -- don't
and b = 2