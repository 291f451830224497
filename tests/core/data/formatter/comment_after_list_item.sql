select a -- first
, b from t