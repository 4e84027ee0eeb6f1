#include "lib/colorize.h"

#include <cstdio>
#include <cstring>

#include "lib/multigrid.h"

namespace {

size_t plane_size(const struct colorize *c)
{
    return (size_t)c->w * (size_t)c->h;
}

// Plane of component comp of frame z in the caller's image.
double *image_plane(const struct colorize *c, int comp, int z)
{
    return c->image->data + plane_size(c) * ((size_t)comp + (size_t)z * (size_t)c->comp);
}

template <class T>
bool make_table(T ***table, int n)
{
    *table = (T **)darray_alloc(sizeof(T *) * (size_t)n, true);
    return *table != nullptr;
}

// Builds every level from the finest down; -1 when memory runs out, with
// what was built left in the record for colorize_free.
int prepare_levels(struct colorize *c, darray_t *luminance)
{
    int kk = c->k;
    int last_kk = c->k;
    int ww = c->w;
    int hh = c->h;
    printf("-> prepare sparse grid");

    for (int d = 0; d < c->max_depth; d++) {
        printf(" #%d(w=%d h=%d k=%d)", d, ww, hh, kk);
        fflush(stdout);

        int mark_ext[3] = {ww, hh, last_kk};
        int flow_ext[4] = {ww, hh, last_kk - 1, 2};
        if (!(c->marks[d] = darrayCreate(3, mark_ext)))
            return -1;
        if (!(c->flows[d] = darrayCreate(4, flow_ext)))
            return -1;
        if (!(c->flows_i[d] = darrayCreate(4, flow_ext)))
            return -1;
        if (d < c->scalexyz) {
            int xy_ext[4] = {(ww + 1) / 2, (hh + 1) / 2, kk - 1, 2};
            if (!(c->flows_xy[d] = darrayCreate(4, xy_ext)))
                return -1;
        }

        if (d == 0) {
            for (int z = 0; z < c->k; z++)
                memcpy(luminance->data + plane_size(c) * (size_t)z, image_plane(c, 0, z),
                       plane_size(c) * sizeof(double));
            if (c->flow && c->flow_i) {
                if (c->flows[0]->size)
                    memcpy(c->flows[0]->data, c->flow->data, c->flows[0]->size);
                if (c->flows_i[0]->size)
                    memcpy(c->flows_i[0]->data, c->flow_i->data, c->flows_i[0]->size);
            }
            memcpy(c->marks[0]->data, c->image_mark->data, c->marks[0]->size);
            // Marked voxels become fixed (0.0), all others free (1.0).
            quantize(c->marks[0], 0.5, 0.0, 1.0);
        } else {
            if (shrink_xy(luminance, nullptr) < 0)
                return -1;
            shrink_xy(c->marks[d - 1], c->marks[d]);
            shrink_xy(c->flows[d - 1], c->flows[d]);
            shrink_xy(c->flows_i[d - 1], c->flows_i[d]);
            // Displacements are measured in the coarser voxels.
            multiply(c->flows[d], 0.5);
            multiply(c->flows_i[d], 0.5);
            // Halving the frames: coarse frame j merges fine frames 2j and
            // 2j + 1 along the flow, at this level's width and height.
            if (d - 1 < c->scalexyz) {
                if (shrink_z(luminance, nullptr, c->flows[d]) < 0 || shrink_z(c->marks[d], nullptr, c->flows[d]) < 0 ||
                    shrink_flow_z(c->flows[d], nullptr) < 0 || shrink_flow_z(c->flows_i[d], nullptr) < 0)
                    return -1;
            }
            // A coarse voxel stays free only when all fine voxels averaged
            // into it were free.
            quantize(c->marks[d], 0.9999, 1.0, 0.0);
        }

        if (d < c->scalexyz) {
            shrink_xy(c->flows[d], c->flows_xy[d]);
            multiply(c->flows_xy[d], 0.5);
        }

        int value_ext[3] = {ww, hh, kk};
        if (!(c->values[d] = darrayCreate(3, value_ext)))
            return -1;

        if (!(c->nb_list[d] = gen_neighbor(ww, hh, kk, c->flows[d], c->flows_i[d])))
            return -1;
        weighten(luminance, c->nb_list[d]);

        last_kk = kk;
        if (d < c->scalexyz)
            kk = (kk + 1) / 2;
        ww = (ww + 1) / 2;
        hh = (hh + 1) / 2;
    }
    return 0;
}

}  // namespace

int colorize_prepare(struct colorize *c)
{
    const darray_t *image = c->image;
    const darray_t *mark = c->image_mark;
    SOLVER_CHECK(image->ndimensions == 4, "image array must have 4 dimensions");
    c->w = image->dimension[0];
    c->h = image->dimension[1];
    c->comp = image->dimension[2];
    c->k = image->dimension[3];
    SOLVER_CHECK(c->comp > 0, "image array requires at least one component (Y-component)");
    SOLVER_CHECK(mark->ndimensions == 3, "image_mark array must have 3 dimensions");
    SOLVER_CHECK(mark->dimension[0] == c->w, "image_mark and image must both have same x-size");
    SOLVER_CHECK(mark->dimension[1] == c->h, "image_mark and image must both have same y-size");
    SOLVER_CHECK(mark->dimension[2] == c->k, "image_mark and image must both have same z-size");
    // The caller's fields are copied into level 0 by their size there.
    if (c->flow && c->flow_i)
        ASSERT_FLOW(c->w, c->h, c->k, c->flow, c->flow_i);

    int t = c->w < c->h ? c->w : c->h;
    c->max_depth = 0;
    while (t > 2) {
        t = (t + 1) / 2;
        c->max_depth++;
    }
    SOLVER_CHECK(c->max_depth > 1, "image too small");

    const int n = c->max_depth;
    if (!make_table(&c->nb_list, n) || !make_table(&c->marks, n) || !make_table(&c->values, n) ||
        !make_table(&c->flows, n) || !make_table(&c->flows_i, n))
        return -1;
    if (c->scalexyz != 0 && !make_table(&c->flows_xy, n))
        return -1;

    int lum_ext[3] = {c->w, c->h, c->k};
    darray_t *luminance = darrayCreate(3, lum_ext);
    if (!luminance)
        return -1;
    int result = prepare_levels(c, luminance);
    darrayDestroy(luminance);
    if (result < 0)
        return -1;
    printf("\n");
    fflush(stdout);

    if (!(c->init = darrayCreate(3, lum_ext)))
        return -1;
    return 0;
}

namespace {

// The second component of a pair solved side by side: its own values on
// every level and its own known values; the records, marks and weights are
// the problem record's.
struct second_component {
    int levels = 0;
    darray_t **values = nullptr;
    darray_t *init = nullptr;

    ~second_component()
    {
        for (int d = 0; d < levels; d++)
            darrayDestroy(values[d]);
        darray_free(values);
        darrayDestroy(init);
    }

    // False when memory runs out; what was made is released by the
    // destructor.
    bool make(const struct colorize *c)
    {
        if (!make_table(&values, c->max_depth))
            return false;
        levels = c->max_depth;
        for (int d = 0; d < c->max_depth; d++)
            if (!(values[d] = darrayCreate(3, c->values[d]->dimension)))
                return false;
        return (init = darrayCreate(3, c->init->dimension)) != nullptr;
    }
};

// Starts component comp in the level tables: level 0 from the image, the
// coarser levels 0.0, the known values where the caller's mask marks.
void load_component(const struct colorize *c, int comp, darray_t **values, darray_t *init)
{
    const size_t voxels = plane_size(c) * (size_t)c->k;
    double *values0 = values[0]->data;
    for (int z = 0; z < c->k; z++)
        memcpy(values0 + plane_size(c) * (size_t)z, image_plane(c, comp, z), plane_size(c) * sizeof(double));
    for (int d = 1; d < c->max_depth; d++) {
        double *v = values[d]->data;
        const size_t n = values[d]->size / sizeof(double);
        for (size_t i = 0; i < n; i++)
            v[i] = 0.0;
    }
    const double *mark = c->image_mark->data;
    for (size_t i = 0; i < voxels; i++)
        init->data[i] = mark[i] > 0.5 ? values0[i] : 0.0;
}

void store_component(const struct colorize *c, int comp, darray_t **values)
{
    for (int z = 0; z < c->k; z++)
        memcpy(image_plane(c, comp, z), values[0]->data + plane_size(c) * (size_t)z, plane_size(c) * sizeof(double));
}

}  // namespace

int colorize_solve(struct colorize *c, int quick)
{
    // The schedule of one outer iteration: (levels, cycles) per call.
    const int schedule[4][2] = {
        {c->max_depth, 2},
        {(c->max_depth + 1) / 2, 2},
        {2, 2},
        {1, 4},
    };
    const int one_cycle[1][2] = {{c->max_depth, 1}};

    // Two components at a time share every record they read; when there
    // is no memory for the second one's levels, one after the other.
    second_component second;
    bool pairs = !quick && c->comp > 2 && second.make(c);

    if (!quick)
        printf("-> apply component to grid and solve");
    int comp = 1;
    while (comp < c->comp) {
        const int n = pairs && comp + 1 < c->comp ? 2 : 1;
        for (int i = 0; i < n; i++) {
            printf(" #%d", comp + i);
            fflush(stdout);
        }
        darray_t **const tables[2] = {c->values, second.values};
        const darray_t *const inits[2] = {c->init, second.init};
        load_component(c, comp, c->values, c->init);
        if (n == 2)
            load_component(c, comp + 1, second.values, second.init);

        int result;
        if (quick)
            result = solve_mg_schedule(1, one_cycle, 1, c->inner_iter, n, tables, inits, c->marks, c->nb_list,
                                       c->flows_xy, c->scalexyz);
        else
            result = solve_mg_schedule(4, schedule, c->outer_iter, c->inner_iter, n, tables, inits, c->marks,
                                       c->nb_list, c->flows_xy, c->scalexyz);
        if (result < 0)
            return result;

        store_component(c, comp, c->values);
        if (n == 2)
            store_component(c, comp + 1, second.values);
        comp += n;
    }
    if (!quick) {
        printf("\n");
        fflush(stdout);
    }
    return 0;
}

void colorize_free(struct colorize *c)
{
    for (int d = 0; d < c->max_depth; d++) {
        if (c->nb_list)
            darray_free(c->nb_list[d]);
        if (c->marks)
            darrayDestroy(c->marks[d]);
        if (c->values)
            darrayDestroy(c->values[d]);
        if (c->flows_xy)
            darrayDestroy(c->flows_xy[d]);
        if (c->flows)
            darrayDestroy(c->flows[d]);
        if (c->flows_i)
            darrayDestroy(c->flows_i[d]);
    }
    darray_free(c->nb_list);
    darray_free(c->marks);
    darray_free(c->values);
    darray_free(c->flows);
    darray_free(c->flows_i);
    darray_free(c->flows_xy);
    darrayDestroy(c->init);
    c->nb_list = nullptr;
    c->marks = nullptr;
    c->values = nullptr;
    c->flows = nullptr;
    c->flows_i = nullptr;
    c->flows_xy = nullptr;
    c->init = nullptr;
}

int colorize(const darray_t *image, const darray_t *image_mark, const darray_t *flow, const darray_t *flow_i,
             int inner_iter, int outer_iter, int scalexyz)
{
    struct colorize c;
    memset(&c, 0, sizeof c);
    c.image = image;
    c.image_mark = image_mark;
    c.flow = flow;
    c.flow_i = flow_i;
    c.inner_iter = inner_iter;
    c.outer_iter = outer_iter;
    c.scalexyz = scalexyz;

    int result = colorize_prepare(&c);
    if (result >= 0) {
        int solved = colorize_solve(&c, 0);
        result = solved < 0 ? solved : 0;
    }
    colorize_free(&c);
    return result;
}
