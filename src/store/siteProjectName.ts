/** The name of a site nobody has named yet; the host registers a new project under the same one. */
export const SITE_PROJECT_NAME = 'Untitled site';
