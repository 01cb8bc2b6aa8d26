declare module 'virtual:mx-icons' {
  const geometries: Readonly<Record<string, { viewBox: string; fillMode: 'stroke' | 'fill'; elements: string }>>;
  export default geometries;
}
