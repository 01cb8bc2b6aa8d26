// The styling model: the property catalogue, the cascade resolver and form field validation.

export * from './catalogue';
export * from './cascade';
export * from './validation';
